// The host: core may not include it.
#pragma once
