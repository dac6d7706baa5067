// Writing a processing chain into an output file and checking an output file before a run writes it; both report
// into the run's message list.
//
// No Qt here. Any thread, with a report of that thread's (a batch's workers write into records of their own).
#pragma once

#include <string>

class BatchReport;
class Train;
namespace Sap {
class AudioFile;
class Format;
} // namespace Sap

// Brings the chain to the format's rate and channels and writes it into the file at `path` in blocks of 8192
// frames, reporting the chain's position in seconds to the report's progress object. True with the information
// line "完成。"; otherwise the file is removed and the reason logged as an error line (nothing for a cancel; a
// missing MP3 encoder shows its notice and cancels the run).
bool WriteTrainToAudioFile(BatchReport& report, const std::string& path, Sap::AudioFile& file, Sap::Format& format,
                           Train& train);

// Whether the run may write the output: a file that does not exist yet, or one that may be overwritten, that a
// replacement takes (SxSys::LookAtTarget: a regular file someone may write) and that nothing of ours or of another
// program holds. Otherwise an error line ("\"name\": " and the reason) and false.
bool CheckOutputFile(BatchReport& report, const std::string& path, bool overwrite);

// "\"name\": " of a path's file name.
std::string QuotedFileNamePrefix(const std::string& path);
