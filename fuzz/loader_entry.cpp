// The loader's host main, compiled under another name so that the loader's fuzz target
// can call it in-process, as many times as it likes, for the program "loadfuzz".
#include <morvane/platform/host_headers.h>

#define main morvane_loader_main
#include "platform/loader_main.cpp"
