#pragma once
// A progress handler for the bare component that does per chunk what the window's does, without
// painting: the gauge's maximum, its progress with a counted repaint only when the whole percentage
// changes, and the status text.

#include "platform/core/Classes.h"

#include <algorithm>
#include <cstdint>
#include <string>

class WindowLikeHandler : public TObject {
public:
    void Progress(TObject*, int32_t TotalSize, int32_t Readed) {
        if (TotalSize != FMax)
            FMax = TotalSize;
        const int32_t progress = std::clamp(Readed, 0, std::max(FMax, 0));
        if (progress != FProgress) {
            const int before = Percent();
            FProgress = progress;
            if (Percent() != before)
                ++Repaints;
        }
        if (FStatus != "Pobieranie pliku!")
            FStatus = "Pobieranie pliku!";
        ++Chunks;
    }
    void Done(TObject*, std::string, int32_t) { Finished = Ok = true; }
    void Error(TObject*) { Finished = true; }

    bool Finished = false, Ok = false;
    long Chunks = 0, Repaints = 0;

private:
    int Percent() const {
        return FMax == 0 ? 0 : static_cast<int>(static_cast<double>(FProgress) * 100.0 / FMax);
    }
    int32_t FMax = 100, FProgress = 0;
    std::string FStatus;
};
