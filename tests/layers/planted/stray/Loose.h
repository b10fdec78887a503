// In no layer of the table.
#pragma once
