// The test programs' precompiled headers: the code base's, and GoogleTest.
#pragma once

#include "Precompiled.hpp"

#include <gtest/gtest.h>
