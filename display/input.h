#pragma once

#include <cstdint>

// The event pump: each Poll takes the events waiting on SDL's queue, keeping
// the quit request and the last mouse position. It hands out nothing to
// free.
class CInput {
  public:
    int32_t mouseX, mouseY;
    bool quit;

    CInput() : mouseX(0), mouseY(0), quit(false) {}

    void Poll();
    bool IsQuit();
    void Delay(uint32_t milliseconds);
};

extern CInput g_input;
