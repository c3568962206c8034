// Tests whose emulator folder holds "inis", so it is the engine data folder.
#pragma once

#include "settings.h"
#include "support/inprocess.h"

#include <filesystem>
#include <string>

class EngineDataTest : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        savedEnginePath = settings.enginePath;
        engine = config + "/engine";
        std::filesystem::create_directories(engine + "/inis");
        settings.enginePath = engine + "/pcsx2";
        ini = engine + "/inis/PCSX2.ini";
    }
    void TearDown() override {
        settings.enginePath = savedEnginePath;
        InProcessTest::TearDown();
    }

    std::string savedEnginePath;
    std::string engine, ini;
};
