// Figures for the dialog's fills on hostile data: decoding a "pack.kvmeta" description
// of 68,000 to 2,000,000 backslash-u escapes (a 6 KB pack holds 680,000), and filling
// the sorted block list with 30,000 and 100,000 labels in one step and one by one.
// Prints milliseconds; both grow about linearly with the input (once they took 29 s
// and 15 s at 680,000 escapes and 30,000 blocks).
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/BGComboBox.h"
#include "config/ResourcePacksTab.h"
#include "platform/Application.h"

namespace {

double MillisecondsOf(const std::function<void()>& Run)
{
    const auto start = std::chrono::steady_clock::now();
    Run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Block labels in reverse of their sorted order, the worst order for insertion.
std::vector<TBGComboBox::TItem> Labels(int Count)
{
    std::vector<TBGComboBox::TItem> labels;
    labels.reserve(static_cast<size_t>(Count));
    char text[32];
    for (int i = Count; i > 0; --i) {
        std::snprintf(text, sizeof text, "%04d:%04d Block %d", i % 10000, i % 16, i);
        labels.emplace_back(QString::fromLatin1(text), i);
    }
    return labels;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication app(argc, argv);  // the program's own, figures printed with a point

    for (const size_t escapes : {68000u, 680000u, 2000000u}) {
        std::string text;
        text.reserve(escapes * 6);
        for (size_t i = 0; i < escapes; ++i)
            text += "\\u0041";
        std::string result;
        const double ms = MillisecondsOf([&] { DecodeUnicodeEscapes(text, result); });
        std::printf("DecodeUnicodeEscapes, %zu escapes (%zu bytes): %.1f ms\n", escapes, text.size(), ms);
    }

    for (const int count : {30000, 100000}) {
        const std::vector<TBGComboBox::TItem> labels = Labels(count);
        TBGComboBox batch;
        batch.SetSorted(true);
        const double inOneStep = MillisecondsOf([&] { batch.AddItems(labels); });
        TBGComboBox single;
        single.SetSorted(true);
        const double oneByOne = MillisecondsOf([&] {
            for (const auto& [label, object] : labels)
                single.AddItem(label, object);
        });
        std::printf("sorted block list, %d labels: %.1f ms in one step, %.1f ms one by one%s\n", count,
                    inOneStep, oneByOne,
                    batch.itemText(0) == single.itemText(0) && batch.count() == single.count() ? ""
                                                                                                : " (orders differ!)");
    }
    return 0;
}
