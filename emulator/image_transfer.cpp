#include "emulator/image_transfer.h"
