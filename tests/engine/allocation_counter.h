// Every allocation through operator new in the test program, counted since it started.
#pragma once

long allocation_count();
