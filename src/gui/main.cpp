#include "gui/app.h"

// The process exit code is whatever the application's Run returns.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return qx::TheApp().Run(); }
