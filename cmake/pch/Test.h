// The precompiled header of the test code: the common headers and the test
// framework's.
#pragma once

#include "cmake/pch/Common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
