#pragma once

// Makes the real message boxes the default way of showing the system's
// messages and questions. The window program calls it once at start.
void InstallMessageBoxes();
