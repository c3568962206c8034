// What the texture-animation tests share: scripts assembled from text in the
// host folder, and a program's code as a list of words.
#pragma once

#include "kh3d/khtexanm.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"

#include <string>
#include <vector>

inline KHTEXANIMPROG *Assemble(const std::string &script, void **buffer = nullptr, const char *name = "script.ats")
{
    KhFileInit(KHFILE_HOST);
    PutHostFile(name, script);
    return KhTexAnimProgReadScript(buffer, name);
}

inline std::vector<int> Code(const KHTEXANIMPROG *prog)
{
    return std::vector<int>(prog->code, prog->code + prog->length);
}
