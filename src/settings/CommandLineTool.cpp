#include "CommandLineTool.h"

#include "platform/AlertPresenter.h"
#include "platform/Environment.h"
#include "platform/FileError.h"
#include "platform/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CommandLineTool
{

namespace
{
bool isWritableFolder(const QString &path)
{
    struct stat status {};
    const QByteArray encoded = QFile::encodeName(path);
    return ::stat(encoded.constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && ::access(encoded.constData(), W_OK | X_OK) == 0;
}

void showFailure(const FileError &error)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = error.description();
    alert.message = error.path;
    alert.buttons = {{QStringLiteral("OK")}};
    AlertPresenter::present(alert, nullptr);
}

std::optional<FileError> makeFolders(const QString &folder)
{
    // Each missing folder from the top down, so the error names the one that could not be made.
    QString path;
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray encoded = QFile::encodeName(path);
        if (::mkdir(encoded.constData(), 0777) == 0 || errno == EEXIST) {
            struct stat status {};
            if (::stat(encoded.constData(), &status) == 0 && S_ISDIR(status.st_mode))
                continue;
            return FileError(ENOTDIR, path);
        }
        return FileError(errno, path);
    }
    return std::nullopt;
}
} // namespace

QUrl installationDirectory(const QString &systemFolder, const QString &home)
{
    if (isWritableFolder(systemFolder))
        return QUrl::fromLocalFile(systemFolder);
    return QUrl::fromLocalFile(home + QStringLiteral("/.local/bin"));
}

QUrl installationDirectory()
{
    return installationDirectory(QStringLiteral("/usr/local/bin"), QDir::homePath());
}

QString script(const QString &program)
{
    // Every target is resolved before anything opens: one that cannot be found or whose folder
    // cannot be entered is said on standard error, and then nothing opens, so that a mistyped
    // path never opens another place and a retyped command opens nothing twice.
    // - The physical path of the folder the tool runs in is read once, and each relative target
    //   is put after it: every target is then absolute, so cd, test and the pattern expansions
    //   below never read one as an option, cd never looks one up through CDPATH, and the tool
    //   can enter each target's folder itself, with no subshell per target (a fork each made
    //   thousands of targets take minutes).
    // - A folder that has no path any more (removed while the shell was in it) has no place for
    //   a relative target to resolve to: pwd then prints nothing (dash) or "." (bash), so the
    //   path is judged by its "/", and such a target is missing. An absolute one still opens.
    // - The folder's physical path is followed by "x" inside the one substitution, which keeps
    //   the newlines that end a folder's own name; the "x" and pwd's newline are cut off after.
    // - The name is cut off the target by pattern expansion, never by dirname or basename:
    //   command substitution drops trailing newlines.
    // - `cd -P` resolves ".." as the kernel does, so the folder entered is the one the test of
    //   the target looked at, and it sets PWD to that folder's physical path; a folder removed
    //   meanwhile leaves PWD without its "/".
    // - A folder that cannot be entered is walked from its first step: the first step that cannot
    //   be entered is the one the kernel stopped at, and what stands there says why (a test of
    //   the whole path fails with EACCES on the way and would read as "missing").
    // - Each path is kept in a variable of its own, named in a list that grows by blocks of a
    //   hundred, and the list becomes the arguments once at the end: appending to the arguments
    //   for each target copies them all each time.
    // The paths go to the program in one argument list; each is absolute, so none reads as an
    // option of the program.
    QString text = QStringLiteral(R"(#!/bin/sh
# tovrel: 指定したフォルダやファイル（省略時は今いるフォルダ）を Tovrel で開く
[ $# -eq 0 ] && set -- .
here=$(pwd -P 2>/dev/null && printf x)
case $here in
  /*) here=${here%?x} ;;
  *) here= ;;
esac
failed= count=0 block= list=
for argument do
  case $argument in
    /*) target=$argument ;;
    *) target=${here:+${here%/}/$argument} ;;
  esac
  reason=@MISSING@
  if [ -n "$target" ]; then
    if [ -n "$argument" ] && [ -d "$target" ]; then
      folder=$target name=
    else
      folder=${target%/*} name=/${target##*/}
      [ -n "$folder" ] || folder=/
    fi
    if cd -P "$folder" 2>/dev/null && [ "${PWD#/}" != "$PWD" ]; then
      if [ "$name" != / ] && { [ -z "$name" ] || [ -e "$target" ] || [ -L "$target" ]; }; then
        physical=$PWD
        [ -z "$name" ] || physical=${physical%/}$name
        count=$((count + 1))
        eval "path$count=\$physical"
        block="$block \"\$path$count\""
        case $count in *00) list=$list$block block= ;; esac
        continue
      fi
    else
      way= rest=$folder
      while [ -n "$rest" ]; do
        step=${rest%%/*}
        case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac
        [ -n "$step" ] || continue
        way=${way%/}/$step
        cd -P "$way" 2>/dev/null && continue
        if [ -d "$way" ]; then
          reason=@ACCESS@
        elif [ -e "$way" ]; then
          reason=@NOTDIR@
        fi
        break
      done
    fi
  fi
  printf 'tovrel: %s: %s\n' "$argument" "$reason" >&2
  failed=1
done
[ -z "$failed" ] || exit 1
eval "set -- $list$block"
exec @PROGRAM@ --open "$@"
)");
    // The reasons are the sentences the program says for the same errors.
    const auto reason = [](int code) {
        return Text::shellQuoted(FileError(code, {}).description());
    };
    text.replace(QLatin1String("@ACCESS@"), reason(EACCES));
    text.replace(QLatin1String("@NOTDIR@"), reason(ENOTDIR));
    text.replace(QLatin1String("@MISSING@"), reason(ENOENT));
    text.replace(QLatin1String("@PROGRAM@"), Text::shellQuoted(program));
    return text;
}

QString script()
{
    return script(QCoreApplication::applicationFilePath());
}

QString userShell()
{
    const QString shell = Environment::value(Environment::Variable::shell);
    if (!shell.isEmpty())
        return shell;
    if (const struct passwd *account = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(account->pw_shell);
    return QString();
}

PathAdvice pathAdvice(const QString &shell)
{
    const QString name = shell.section(QLatin1Char('/'), -1);
    const QString exportLine = QStringLiteral("export PATH=\"$HOME/.local/bin:$PATH\"");
    const QString setenvLine = QStringLiteral("setenv PATH \"$HOME/.local/bin:$PATH\"");
    if (name == QLatin1String("bash"))
        return {QStringLiteral("~/.bashrc"), exportLine};
    if (name == QLatin1String("zsh"))
        return {QStringLiteral("~/.zshrc"), exportLine};
    if (name == QLatin1String("fish"))
        return {QStringLiteral("~/.config/fish/config.fish"),
                QStringLiteral("fish_add_path $HOME/.local/bin")};
    if (name == QLatin1String("tcsh"))
        return {QStringLiteral("~/.tcshrc"), setenvLine};
    if (name == QLatin1String("csh"))
        return {QStringLiteral("~/.cshrc"), setenvLine};
    // sh, dash, ksh and any other shell read the login profile.
    return {QStringLiteral("~/.profile"), exportLine};
}

QString successMessage(const QString &tool, const QString &home, const QString &shell)
{
    QString message = Text::homeAbbreviated(tool, home)
        + QStringLiteral(" に入れました。ターミナルで `tovrel .` と入力すると、今いるフォルダを Tovrel で開けます。");
    const QString folder = tool.section(QLatin1Char('/'), 0, -2);
    if (folder.endsWith(QLatin1String(".local/bin"))) {
        const PathAdvice advice = pathAdvice(shell);
        message += QStringLiteral("\n\n~/.local/bin が PATH に入っていない場合は、") + advice.file
            + QStringLiteral(" に次の行を追加してください。\n") + advice.line;
    }
    return message;
}

std::optional<QUrl> install(const QUrl &folder, bool showResult, const QString &program)
{
    const QString folderPath = QDir::cleanPath(folder.toLocalFile());
    const QString toolPath = folderPath + QStringLiteral("/tovrel");

    if (const std::optional<FileError> error = makeFolders(folderPath)) {
        if (showResult)
            showFailure(*error);
        return std::nullopt;
    }

    errno = 0;
    QSaveFile file(toolPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(script(program).toUtf8()) < 0
        || !file.commit()) {
        const int code = errno != 0 ? errno : EIO;
        file.cancelWriting();
        if (showResult)
            showFailure(FileError(code, toolPath));
        return std::nullopt;
    }

    if (::chmod(QFile::encodeName(toolPath).constData(), 0755) != 0) {
        if (showResult)
            showFailure(FileError(errno, toolPath));
        return std::nullopt;
    }

    if (showResult) {
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Alert::Style::informational;
        alert.title = QStringLiteral("コマンドラインツールをインストールしました");
        alert.message = successMessage(toolPath, QDir::homePath(), userShell());
        alert.buttons = {{QStringLiteral("OK")}};
        AlertPresenter::present(alert, nullptr);
    }
    return QUrl::fromLocalFile(toolPath);
}

std::optional<QUrl> install(const QUrl &folder, bool showResult)
{
    return install(folder, showResult, QCoreApplication::applicationFilePath());
}

} // namespace CommandLineTool
