// Whether a page address is the launcher's own page, the only origin that may
// use the microphone without asking.
#pragma once

bool isLauncherPage(const char *uri);
