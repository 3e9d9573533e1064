#include <morvane/platform/machine.h>
