#include "Net.h"

#include "Run.h"
