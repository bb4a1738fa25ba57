/*
 * Turns a metafile into an image or an SVG document by running a separate helper process and
 * collecting its standard output. Both public functions go through run(), which checks the file,
 * starts the helper and reads until it ends, the deadline passes or the cap is exceeded.
 * loadMetafile then has the bytes decoded, while metafileSvg returns them as they came.
 */
#include "platform/pictures/MetafileLoader.h"

#include "platform/core/Failure.h"
#include "platform/pictures/PictureFiles.h"
#include "platform/pictures/RenderedImage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>

namespace platform::pictures {
namespace {

QString &rendererForTesting()
{
    static QString path;
    return path;
}

QString renderer()
{
    if (!rendererForTesting().isEmpty())
        return rendererForTesting();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/picture-render");
}

[[noreturn]] void notValid()
{
    throw Failure(QStringLiteral("Metafile is not valid"));
}

// Runs the helper on `path` and takes what it writes, up to `cap` bytes,
// within kMetafileSeconds.
QByteArray run(const QString &path, bool enhanced, const QStringList &extra, qint64 cap)
{
    readPictureFile(path, kMaxMetafileBytes); // a missing, unreadable or too large file says so
    QProcess helper;
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start(renderer(), QStringList{enhanced ? QStringLiteral("emf") : QStringLiteral("wmf"), path} + extra,
                 QIODevice::ReadOnly);
    // One deadline covers both the start and the reading, so a slow start leaves less time for
    // output.
    const QDeadlineTimer deadline(kMetafileSeconds * 1000);
    if (!helper.waitForStarted(static_cast<int>(deadline.remainingTime())))
        throw Failure(QStringLiteral("Metafile is not valid (%1)").arg(helper.errorString()));
    QByteArray out;
    // The second condition keeps the loop going after the helper has ended, until its last
    // buffered bytes are taken.
    while (helper.state() != QProcess::NotRunning || helper.bytesAvailable() > 0) {
        if (deadline.hasExpired())
            break;
        // Waiting in slices of at most 200 ms brings the state and the deadline back under test
        // regularly.
        if (helper.bytesAvailable() == 0)
            helper.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
        // Room for one byte past the cap tells a full output from an excessive one: with a cap of
        // 100, a size of 101 ends the loop.
        out += helper.read(cap + 1 - out.size());
        if (out.size() > cap)
            break;
    }
    // Still running here means the loop was left early, by the deadline or by the cap.
    if (helper.state() != QProcess::NotRunning) {
        helper.kill();
        helper.waitForFinished(2000);
        notValid();
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        notValid();
    return out;
}

} // namespace

QImage loadMetafile(const QString &path, bool enhanced)
{
    // 16 bytes of head plus 4 bytes a pixel: 16 + 2048 * 2048 * 4 = 16777232.
    const qint64 cap = 16 + qint64(kMaxRenderedSide) * kMaxRenderedSide * 4;
    return decodeRenderedImage(run(path, enhanced, {}, cap));
}

QByteArray metafileSvg(const QString &path, bool enhanced)
{
    return run(path, enhanced, {QStringLiteral("--svg")}, 64ll * 1024 * 1024);
}

void setPictureRendererForTesting(const QString &path)
{
    rendererForTesting() = path;
}

} // namespace platform::pictures
