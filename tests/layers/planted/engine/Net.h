// The network of the planted tree.
#pragma once
