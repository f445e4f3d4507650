// The files layer's engine-wide lists: where the file search looks.
#pragma once

#include "EngineState.h"
#include "SearchPath.h"
#include "tsList.h"

class KAVFile;

extern SearchPath RootPath;        // base of relative search paths
extern SearchPath ScreenshotPath;  // where screen grabs go
extern tsList<SearchPath> GlobalSearchPaths;
extern tsList<SearchPath> SceneSearchPaths;
extern tsList<KAVFile> GlobalArchives;
extern tsList<KAVFile> SceneArchives;
