// A host for tests: a project file opened as the host's database under one
// key (and as its current database), with the message boxes recorded and the
// UOM set cache emptied before and after.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "records/UOMDefaultsSet.h"
#include "support/MessageRecorder.h"
#include "support/ProjectFile.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"

namespace tavrolin::test {

constexpr std::uint32_t PROJECT_KEY = 7;

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override { releaseUOMSetCache(); }
    void TearDown() override { releaseUOMSetCache(); }

    // Builds the project from `tables`, opens it and hands it to the host.
    void openProject(const ProjectTables& tables) {
        host.m_projectDatabases.clear();
        host.m_projectKeys.clear();
        database.reset();
        project = std::make_unique<ProjectFile>(tables);
        database = std::make_unique<CDaoDatabase>();
        database->Open(project->path());
        host.m_pCurrentDatabase = database.get();
        host.addProjectDatabase(PROJECT_KEY, database.get());
    }

    CHostApp host;
    MessageRecorder messages;
    std::unique_ptr<ProjectFile> project;
    std::unique_ptr<CDaoDatabase> database;
};

}  // namespace tavrolin::test
