// The viewer program run the way a user starts it, in a folder of its own,
// and the walk reports a scripted run prints ("frame N walk X Y Z eye X Y Z",
// viewer/ViewerScript.h).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.h"

struct ViewerRun {
    int status = -1;  // the exit code; -1 when the program did not exit
    std::string out, err;
};

// Runs program in folder with the given environment settings before it.
inline ViewerRun RunViewerIn(const std::string& program, const TempFolder& folder, const std::string& environment) {
    const std::string command =
        "cd '" + folder.Path() + "' && " + environment + " '" + program + "' > out.txt 2> err.txt";
    ViewerRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = folder.ReadFile("out.txt");
    run.err = folder.ReadFile("err.txt");
    return run;
}

struct WalkReport {
    long long frame = -1;
    float walk[3] = {}, eye[3] = {};
};

inline std::vector<WalkReport> ReadWalkReports(const std::string& out) {
    std::vector<WalkReport> reports;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        WalkReport r;
        if (std::sscanf(line.c_str(), "frame %lld walk %f %f %f eye %f %f %f", &r.frame, &r.walk[0], &r.walk[1],
                        &r.walk[2], &r.eye[0], &r.eye[1], &r.eye[2]) == 7)
            reports.push_back(r);
    }
    return reports;
}
