// kav_utility [file]: the KAV archive utility's window; a named archive or
// loose file opens at start.
#include <QApplication>

#include "KAVApp.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    qt.setApplicationName("kav_utility");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    CKAVApp app;
    if (!app.InitInstance(args)) {
        app.ExitInstance();
        return 1;
    }
    const int result = qt.exec();
    app.ExitInstance();
    return result;
}
