#include "programmer/chip_transfer.h"
