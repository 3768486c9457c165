#include "image/tga.h"

CTGA g_tga;

CColor* CTGA::Load(const char*, int32_t*, int32_t*) {
    return nullptr;
}
