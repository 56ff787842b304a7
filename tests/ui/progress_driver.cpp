// Drives the progress window the way a run does, line by line from standard
// input, for the accessibility test: the worker thread reads the commands
// (and so is blocked most of the time, as during an upload) while this
// program's main thread keeps the window alive.
//
//   begin | message TEXT | percent N | marquee 0|1 | cancelled | end | quit
//
// Each command is answered with one line: "ok", "cancelled yes|no", or for
// end "ok MS" with the milliseconds EndProgress took.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "common_ui.h"
#include "generalfns.h"
#include "host_thread.h"
#include "progress_dlg.h"

int main() {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(1033);
    CProgressDlgDirector director;
    kivo::ui::RunOnWorkerWhileDispatching([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const std::string::size_type space = line.find(' ');
            const std::string command = line.substr(0, space);
            const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
            std::string answer = "ok";
            if (command == "begin") {
                director.BeginProgress(0);
            } else if (command == "message") {
                director.SetMessage(generalfns::Utf8ToUtf16(argument));
            } else if (command == "percent") {
                g_TimerPos = std::stoi(argument);
            } else if (command == "marquee") {
                director.SetMarquee(argument == "1");
            } else if (command == "cancelled") {
                answer = director.IsCancelled() ? "cancelled yes" : "cancelled no";
            } else if (command == "end") {
                const auto start = std::chrono::steady_clock::now();
                director.EndProgress();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                answer = "ok " + std::to_string(ms.count());
            } else if (command == "quit") {
                break;
            } else {
                answer = "unknown command";
            }
            std::printf("%s\n", answer.c_str());
            std::fflush(stdout);
        }
        director.EndProgress();
    });
    return 0;
}
