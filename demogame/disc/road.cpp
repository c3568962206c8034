#include "demogame/disc/disc.h"

bool WriteRoadScripts(const std::string &disc, const std::string &scripts)
{
    (void)disc;
    (void)scripts;
    return true;
}
