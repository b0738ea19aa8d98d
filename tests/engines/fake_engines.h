// Operation tables of the fake modules (fake_*.cu), named like the real ones.
#pragma once

#include "qtc_engine.h"

extern "C" {
extern const QtcEngineOps qtc_engine_ops_fake_counter;
extern const QtcEngineOps qtc_engine_ops_fake_limb;
extern const QtcEngineOps qtc_engine_ops_fake_single;
}
