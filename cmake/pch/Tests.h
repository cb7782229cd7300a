// Headers nearly every test file includes, compiled once into a precompiled
// header for the test executables and their fixtures (the libraries' header
// cannot serve them: tests compile with other optimisation flags, and a
// precompiled header is only used by compiles with the same flags). Parsing
// the test framework and the Qt widgets headers is most of the time a test
// file takes to compile. Only stable system headers belong here.
#pragma once

#include "Common.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <QCheckBox>
#include <QProcess>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>
