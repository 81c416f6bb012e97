#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

// Where a run that may not edit the library shows it: a folder of its own in the temporary folder, named by its
// process, with the process's start time beside. It goes when the run ends; what a killed run left is removed by
// a later start once its process is gone.
class LibraryView
{
public:
    static constexpr char ClassName[] = "LibraryView";

    // Throws Exception when the folder cannot be made.
    LibraryView();
    ~LibraryView();
    LibraryView(const LibraryView&) = delete;
    LibraryView& operator=(const LibraryView&) = delete;

    // The working folder of the view, with separator.
    QString workingFolder() const;

    // Removes the views of runs that are gone. Returns the folders that could not be removed.
    static QStringList removeStale();

private:
    std::unique_ptr<QTemporaryDir> viewFolder;
};
