#pragma once
// The raw 16-bit string of "blocks.dat", and how data, settings and cache files are
// read and written.
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Stream.h"

// A little-endian 16-bit length L, then L 8-bit characters; no flag, never inverted.
// At most 65,535 characters are written.
void WriteRawStr16(const std::string& S, TStream& Stream);
// Throws EReadError when the stream ends inside the string (S is then unchanged).
void ReadRawStr16(TStream& Stream, std::string& S);

// How LoadFileOrWarn found a data or settings file.
enum class TFileLoad { Missing, Loaded, Unreadable };

// Loads a data or settings file the program can live without ("mainsettings.dat",
// "ss.dat", "bgs.dat", "models.dat", "blocks.dat"). When nothing stands at FileName,
// Load is not called: Missing. Otherwise Load(FileName) runs; when it fails with a
// stream error (no read permission; a folder, FIFO or device, which the file streams do
// not open; a link loop) one line goes to standard error and Unreadable comes back, and
// the caller goes on with its defaults, and the file is then left as it is for the rest
// of the run (the writes below skip it with one line on standard error, or fail when
// they would lose a change, see NoteStartContent), so the defaults never replace what it
// held. Other exceptions of Load pass through. What stood there is remembered (no file,
// or a digest of its bytes, taken before Load), so that a save of the file can tell
// whether another run saved it meanwhile (see WriteDataFile).
TFileLoad LoadFileOrWarn(const std::string& FileName,
                         const std::function<void(const std::string&)>& Load);

// Whether a file the start could not read gives a line each time a save leaves it as it
// is. The main settings, which every mode writes at its end, give none.
enum class TLeftFileLine { One, None };

// What the start used for a data or settings file, so that a run tells a change of the
// user's from writing back what it found: Write gives the file's bytes as they stand
// (the data as loaded, or the defaults); a digest of them is taken now, and Write is
// kept to give them again at each save. Noting a file again replaces its note. Write
// must stay callable for the rest of the run (it reaches its data through the globals).
void NoteStartContent(const std::string& FileName, const std::function<void(TStream&)>& Write,
                      TLeftFileLine Line = TLeftFileLine::One);
// Takes the bytes of every noted file again, so what happens before the user can act
// (the dialog filling its controls) is no change of the user's.
void RenoteStartContents();

// While one lives, the saves are not the run's last (the dialog's preview saves as it
// opens; the dialog saves again when it closes): a change to a file left as it is is not
// lost yet, so WriteDataFile skips the file with its one line as for no change.
class TInterimSaves {
public:
    TInterimSaves();
    ~TInterimSaves();
    TInterimSaves(const TInterimSaves&) = delete;
    TInterimSaves& operator=(const TInterimSaves&) = delete;
};

// The one way the program writes its data, settings and cache files, so that a write
// never costs the user what the file held:
// - the bytes go to a temporary file beside the file, which is then renamed over it, so
//   a failed write leaves the old file as it was; temporary files that earlier writes of
//   the same file left when they were killed before their rename are removed first;
// - a symbolic link is written through: its target is replaced, the link stays;
// - a file that exists keeps its permissions (and, where the system allows, its owner);
// - when its folder does not let the temporary file be made (a read-only folder) or
//   the rename fails, a file that is itself writable is written in place;
// - only a regular file, or nothing, is replaced: a folder, FIFO or device is left alone;
// - a file that could not be read at the start is left as it is: one line on standard
//   error, unless it has changed since the start (NoteStartContent) and no
//   TInterimSaves lives, when the change would be lost and EFCreateError says so.
// A noted file (NoteStartContent) that has not changed since the start holds nothing
// to lose: it is written only while the disk still holds what this run last saw there
// (what it loaded, or still no file where there was none, or what it wrote itself), so
// another run's save made meanwhile stays, without a line; and when its write fails,
// that is one line on standard error ("could not write ...; skipped"), not an error.
// Throws EFCreateError with the reason when the file cannot be written.
void WriteDataFile(const std::string& FileName, const void* Data, size_t Count);
// Write fills a memory stream, which WriteDataFile then writes; exceptions thrown by
// Write itself pass through.
void WriteDataFile(const std::string& FileName, const std::function<void(TStream&)>& Write);

// WriteDataFile for files the program can live without (settings written at the end,
// caches): a failure gives one line on standard error and false.
bool WriteFileOrWarn(const std::string& FileName, const std::function<void(TStream&)>& Write);
bool WriteFileOrWarn(const std::string& FileName, const void* Data, size_t Count);

// The reason for a folder that could not be made: "could not make the folder "Folder/":
// " and the system's text.
std::string FolderNotMade(const std::string& Folder, const std::error_code& Error);
// Makes Folder and the folders above it that are missing; "" once it stands, otherwise
// FolderNotMade's text for the first folder that could not be made. That text is kept:
// while the folder is still missing, a write below it (WriteDataFile, WriteFileOrWarn)
// fails with it as the reason, not with the missing folder it led to. Made, when given,
// receives the folders this call made, the outermost first, so that RemoveFoldersMade
// can take them away again.
std::string MakeFolders(const std::string& Folder, std::vector<std::string>* Made = nullptr);
// Removes the folders of Made that are still empty, the innermost first; a folder that
// holds something now stays, and the ones above it with it.
void RemoveFoldersMade(const std::vector<std::string>& Made);

// The one line on standard error for a file the program can live without that was not
// written, with the reason.
void WarnNotWritten(const std::string& FileName, const std::string& Reason);
// Makes the folders FileName goes in; false, after WarnNotWritten naming the folder that
// could not be made (say, in a read-only cache folder), when they cannot be made.
bool MakeFoldersForOrWarn(const std::string& FileName);

// One save of the user's data among others that must all be tried ("ss.dat", "bgs.dat",
// "models.dat", "blocks.dat"): runs Save; when it fails with a stream error (the file
// could not be written, and WriteDataFile left it as it was) one line goes to standard
// error and a delayed entry under Where to the error log, so the other saves still run
// and the report is written when the log goes at the end of the run. False when it
// failed.
bool SaveOrReport(const std::string& Where, const std::function<void()>& Save);
