#include "platform/core/Failure.h"
#include "platform/spreadsheet/CompoundFile.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/GsfLibrary.h"
#include "platform/spreadsheet/WorkbookData.h"

#include <QFile>

#include <memory>

namespace platform::spreadsheet {
namespace {

struct GObjectUnref
{
    void operator()(void *object) const
    {
        if (object)
            gsfLibrary().object_unref(object);
    }
};
template<typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

[[noreturn]] void damaged(const QString &path, const char *what)
{
    failDamaged(path, kXlsFormatName, what);
}

} // namespace

QByteArray readWorkbookStream(const QString &path)
{
    const GsfLibrary &gsf = gsfLibrary();
    GError *error = nullptr;
    GPtr<GsfInput> input(gsf.input_stdio_new(QFile::encodeName(path).constData(), &error));
    if (!input) {
        const QString reason = error ? QString::fromUtf8(error->message) : QString();
        gsf.clear_error(&error);
        throw Failure(QStringLiteral("无法打开工作簿 %1: %2").arg(path, reason));
    }
    GPtr<GsfInfile> ole(gsf.infile_msole_new(input.get(), &error));
    gsf.clear_error(&error);
    if (!ole)
        damaged(path, "not a compound file");
    if (GPtr<GsfInput> encrypted{gsf.infile_child_by_name(ole.get(), "EncryptedPackage")})
        throw Failure(QStringLiteral("工作簿 %1 已加密, 无法读取").arg(path));
    GPtr<GsfInput> stream(gsf.infile_child_by_name(ole.get(), "Workbook"));
    if (!stream)
        stream.reset(gsf.infile_child_by_name(ole.get(), "Book"));
    if (!stream)
        damaged(path, "no workbook stream");
    const gsf_off_t size = gsf.input_size(stream.get());
    if (size < 0 || size > kMaxWorkbookBytes)
        throw Failure(QStringLiteral("工作簿 %1 太大").arg(path));
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (size > 0 && !gsf.input_read(stream.get(), static_cast<size_t>(size), reinterpret_cast<guint8 *>(data.data())))
        damaged(path, "workbook stream cut short");
    return data;
}

} // namespace platform::spreadsheet
