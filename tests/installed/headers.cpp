// Every installed header, read as the consumer's own code under its strict
// warnings (CMakeLists.txt); the codec's alone where SDL is out of view.
#include "display/color.h"
#include "image/tga.h"
#include "io/file.h"
#if EARTH_CONSUMER_FRAMEWORK
#include "app/globe.h"
#include "display/input.h"
#include "display/screen.h"
#include "display/sdl.h"
#endif
