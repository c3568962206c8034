// Desktop notifications.
#pragma once

#include <string>

// Shows a desktop notification through notify-send without waiting for it;
// a failure, a missing program too, is ignored.
void notify(const std::string &title, const std::string &text);
