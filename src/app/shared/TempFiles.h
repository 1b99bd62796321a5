#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

#include <sys/types.h>

// The private folder where reports and scans are written before the desktop opens them: "VORN" in the
// user's runtime folder, or "VORN-<uid>" in the temporary folder, which every user of the machine
// shares (a plain "VORN" there would belong to whoever made it first and lock every other user out).
// The folder is made private (0700), and one that is a link or belongs to someone else is refused
// rather than written into: otherwise another user could read the reports or redirect the writes.
class ETempFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where the folder lives and whose it must be. Tests point Base at a folder of their own (the private
// folder is then Base/VORN) and replace the owner check; the defaults are the folder TempFilesFolder
// chooses and the effective user.
struct TTempFilesPlace
{
    QString Base;                   // empty: TempFilesFolder of this process's environment
    std::function<uid_t()> OwnerId; // empty: geteuid()
};
void SetTempFilesPlace(const TTempFilesPlace &Place);

// The private folder's path for a user: RuntimeDir/VORN when RuntimeDir (the value of XDG_RUNTIME_DIR)
// is an absolute path to an existing folder that Uid owns, else TempPath/VORN-<Uid>.
QString TempFilesFolder(const QByteArray &RuntimeDir, const QString &TempPath, uid_t Uid);

// The folder's path after making sure it exists and is ours. Throws ETempFileError.
QString PrivateTempFolder();

// Writes Data as the file Name (a bare file name) in the private folder, replacing an earlier file
// of that name, and returns its full path. The bytes go to a fresh file that is then renamed over the
// name, so a link planted under that name is replaced, never followed. Throws ETempFileError.
QString WritePrivateTempFile(const QString &Name, const QByteArray &Data);

// The lower-cased extension, with its dot, of a file name that came from elsewhere (the server);
// empty when the name has none or it is not 1 to 10 ASCII letters and digits, so that nothing but
// a plain extension of that name ever reaches a path.
QString PlainExtension(const QString &FileName);
