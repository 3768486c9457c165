#pragma once

#include <cstdint>

// The event pump: each Poll takes at most one event off SDL's queue.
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
