// Folder-list answers: any answer builds a tree whose links are consistent (every child and
// parent index in range, every child listed under exactly one owner, no entry reachable twice).
#include <vector>

#include "fuzz/fuzz_support.h"
#include "trelvan/core/folder_tree.h"
#include "trelvan/core/service_answer.h"

using namespace trelvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ServiceAnswer answer = ServiceAnswer::parse(fuzz::input(data, size));
    const FolderLists lists = FolderLists::fromAnswer(answer.object());
    // The current target and chosen folder come from the answer too, so they can match ids.
    const FolderTree tree = buildFolderTree(lists, answer.text(u"fz_lf"), answer.text(u"fz_fsel"));

    const int count = int(tree.entries.size());
    std::vector<int> owners(size_t(count), 0);
    auto claim = [&](int index, int parent) {
        FUZZ_CHECK(index >= 0 && index < count);
        FUZZ_CHECK(tree.at(index).parent == parent);
        ++owners[size_t(index)];
    };
    for (int index : tree.topLevel) claim(index, -1);
    for (int i = 0; i < count; ++i) {
        const FolderEntry& entry = tree.at(i);
        if (entry.parent >= 0) FUZZ_CHECK(entry.parent < i);  // parents come first: no cycle
        for (int child : entry.children) claim(child, i);
        if (entry.separator) FUZZ_CHECK(entry.id.isEmpty() && entry.imageIndex == -1);
    }
    for (int i = 0; i < count; ++i) FUZZ_CHECK(owners[size_t(i)] == 1);
    FUZZ_CHECK(tree.selected >= -1 && tree.selected < count);
    if (tree.selected >= 0) FUZZ_CHECK(!tree.at(tree.selected).separator);
    return 0;
}
