#include "FileState.h"

#include "KAVFile.h"

// Archives last, so that they are destroyed before the paths.
SearchPath RootPath VX_STATE_ORDER_FILES;
SearchPath ScreenshotPath VX_STATE_ORDER_FILES;
tsList<SearchPath> GlobalSearchPaths VX_STATE_ORDER_FILES;
tsList<SearchPath> SceneSearchPaths VX_STATE_ORDER_FILES;
tsList<KAVFile> GlobalArchives VX_STATE_ORDER_FILES;
tsList<KAVFile> SceneArchives VX_STATE_ORDER_FILES;
