// The common fixture of the list-and-edit maintenance programs' tests: an
// installation in a HOME of its own, the recorded messages, the program's
// file and the program itself, started on the installation's DATA folder
// with Esc on the list counted instead of ending the process.
#pragma once

#include "platform/codec/Cp932.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tmv::settings {

template <class Program> class ListEditFixture : public ::testing::Test {
protected:
    // Writes `content` (stored in CP932) to `path`, starts the program and
    // waits until its list screen is active; a fatal failure when it never
    // is.
    void startOn(std::filesystem::path path, const std::string& content) {
        file = std::move(path);
        tmv::test::writeFile(file, codec::toCp932(content));
        program = std::make_unique<Program>(site.paths.DataDir);
        program->onLeave = [this] { ++leaves; };
        program->start();
        ASSERT_TRUE(tmv::test::activate(list()));
    }
    void TearDown() override { program.reset(); }

    auto& list() { return program->listForm(); }
    auto& edit() { return program->editForm(); }

    tmv::test::Installation site;
    tmv::test::Messages messages;
    std::filesystem::path file;
    std::unique_ptr<Program> program;
    int leaves = 0;
};

} // namespace tmv::settings
