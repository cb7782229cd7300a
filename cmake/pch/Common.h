// Headers nearly every Qt source of the suite includes, compiled once into a
// precompiled header: parsing them costs a few seconds per file, loading the
// compiled form a fraction of that. Only stable system headers belong here;
// a header of the suite would rebuild every file whenever it changed.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QWidget>
