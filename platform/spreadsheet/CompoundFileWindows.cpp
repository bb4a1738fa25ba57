// The compound files of .xls through Windows' own structured storage
// (StgOpenStorageEx), the facility the office programs write them with.
#include "platform/core/Failure.h"
#include "platform/spreadsheet/CompoundFile.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/WorkbookData.h"

#include <QDir>

#include <objbase.h>
#include <windows.h>

namespace platform::spreadsheet {
namespace {

[[noreturn]] void damaged(const QString &path, const char *what)
{
    failDamaged(path, kXlsFormatName, what);
}

QString systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message =
        length ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed() : QStringLiteral("error %1").arg(code);
    ::LocalFree(text);
    return message;
}

// Released on every way out.
template<typename T> struct Released
{
    T *object = nullptr;
    ~Released()
    {
        if (object)
            object->Release();
    }
};

// The stream `name` of the root storage, or null.
IStream *openStream(IStorage *root, const wchar_t *name)
{
    IStream *stream = nullptr;
    if (FAILED(root->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
        return nullptr;
    return stream;
}

// COM for this thread while the file is read: the import runs on a thread
// of its own, where nobody else has set it up.
struct ComForThisThread
{
    const bool initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ~ComForThisThread()
    {
        if (initialised)
            ::CoUninitialize();
    }
};

} // namespace

QByteArray readWorkbookStream(const QString &path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // The system's reason when the file cannot be opened at all (missing,
    // no access); what structured storage says after that is about the
    // content.
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw Failure(QStringLiteral("无法打开工作簿 %1: %2").arg(path, systemMessage(::GetLastError())));
    ::CloseHandle(file);

    ComForThisThread com;
    Released<IStorage> root;
    // Shared with a program that has the workbook open (an office program
    // keeps it so): a snapshot of it, in transacted mode, where a plain read
    // is refused.
    HRESULT opened = ::StgOpenStorageEx(name.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, STGFMT_DOCFILE, 0, nullptr, nullptr,
                                        IID_IStorage, reinterpret_cast<void **>(&root.object));
    if (opened == STG_E_SHAREVIOLATION || opened == STG_E_LOCKVIOLATION)
        opened = ::StgOpenStorageEx(name.c_str(), STGM_READ | STGM_TRANSACTED | STGM_SHARE_DENY_NONE, STGFMT_DOCFILE, 0, nullptr,
                                    nullptr, IID_IStorage, reinterpret_cast<void **>(&root.object));
    if (FAILED(opened) || !root.object)
        damaged(path, "not a compound file");
    if (Released<IStream> encrypted{openStream(root.object, L"EncryptedPackage")}; encrypted.object)
        throw Failure(QStringLiteral("工作簿 %1 已加密, 无法读取").arg(path));
    Released<IStream> stream{openStream(root.object, L"Workbook")};
    if (!stream.object)
        stream.object = openStream(root.object, L"Book");
    if (!stream.object)
        damaged(path, "no workbook stream");
    STATSTG about{};
    if (FAILED(stream.object->Stat(&about, STATFLAG_NONAME)))
        damaged(path, "workbook stream without a size");
    if (about.cbSize.QuadPart > static_cast<ULONGLONG>(kMaxWorkbookBytes))
        throw Failure(QStringLiteral("工作簿 %1 太大").arg(path));
    const auto size = static_cast<qsizetype>(about.cbSize.QuadPart);
    QByteArray data(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        ULONG got = 0;
        const HRESULT read = stream.object->Read(data.data() + done, static_cast<ULONG>(size - done), &got);
        if (FAILED(read) || got == 0)
            damaged(path, "workbook stream cut short");
        done += got;
    }
    return data;
}

} // namespace platform::spreadsheet
