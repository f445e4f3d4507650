// One window's work on its archive in a process of its own, for the tests
// that run two windows in one folder at once:
//   kav_document_process save <archive> <times>  opens the archive and makes it again
//   kav_document_process cut <archive> <times>   deletes its first member
// Every question is answered OK or Yes. Exits 0 when every step succeeded, 1
// (with what the window would have shown on standard error) at the first
// that did not.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KAVDocument.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "save") != 0 && std::strcmp(argv[1], "cut") != 0)) {
        std::fprintf(stderr, "usage: kav_document_process save|cut <archive> <times>\n");
        return 2;
    }
    const bool cut = std::strcmp(argv[1], "cut") == 0;
    const std::string archive = argv[2];
    const int times = std::atoi(argv[3]);
    AnsweringUi ui;
    UtilityOptions options;
    KAVDocument doc(ui, options);
    for (int i = 0; i < times; ++i) {
        if (!doc.OnOpenDocument(archive) || doc.RowCount() == 0) {
            std::fprintf(stderr, "open %d: %s\n", i, ui.lastMessage.c_str());
            return 1;
        }
        const int rows = doc.RowCount();
        bool ok;
        if (cut) {
            doc.Cut({0});
            ok = ui.lastMessage == "Operation Complete." && doc.RowCount() == rows - 1;
        } else {
            ok = doc.OnSaveDocument(archive) && doc.RowCount() == rows;
        }
        if (!ok) {
            std::fprintf(stderr, "%s %d: %s\n", argv[1], i, ui.lastMessage.c_str());
            return 1;
        }
    }
    return 0;
}
