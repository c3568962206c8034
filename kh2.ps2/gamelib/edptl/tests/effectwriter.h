// Effect types for the effect-file tests, beside the effect file writer.
#pragma once

#include "writers/effectwrite.h"

// A type with every stored field set to a value of its own.
EffectType SampleType(const char *name, int seed);
