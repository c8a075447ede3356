// Every public header of the strcalc library, for a program that would rather
// include one.
#pragma once

#include <strcalc/add.hpp>
#include <strcalc/block_summary.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/decimal.hpp>
#include <strcalc/error.hpp>
#include <strcalc/field_sum.hpp>
#include <strcalc/linkage.hpp>
#include <strcalc/result.hpp>
#include <strcalc/runtime.hpp>
#include <strcalc/stream_sum.hpp>
#include <strcalc/try_add.hpp>
#include <strcalc/version.hpp>
