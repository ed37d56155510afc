/*
 * Turns a registration script into a tree of keys, then writes that tree to the registry or takes
 * it out again. The lexer feeds a recursive parser that looks one token ahead and fills in
 * variables as it reads quoted values. Only a fully parsed tree reaches Register or Unregister,
 * which walk it recursively. The two entry points for the module's own scripts differ in where the
 * text comes from and meet in one function that builds the module's variables. Unregistering
 * depends on order: per-view keys go before the check of the other registry view, shared keys
 * after it.
 */
#include "registrar.h"

#include <wchar.h>

#include <new>
#include <string>
#include <vector>

#include "../shell/module.h"

namespace {

// ---- the script as a tree ----

struct RegValue {
    std::wstring name; // empty: the key's default value
    // Decides which member counts: SetValue writes number for REG_DWORD and text otherwise.
    DWORD type = REG_SZ;
    std::wstring text;
    DWORD number = 0;
};

// What the word before a key's name asks for; no such word gives REMOVE_PLAIN. REMOVE_DELETE makes
// registration delete the key's subtree and write nothing, and unregistration passes over it.
enum RemoveRule { REMOVE_PLAIN, REMOVE_FORCE, REMOVE_NEVER, REMOVE_DELETE };

// One key of the script with its whole subtree held by value, so the vector of root keys owns
// everything. Script order is kept, and Register writes in that order.
struct RegKey {
    std::wstring name;
    RemoveRule rule = REMOVE_PLAIN;
    std::vector<RegValue> values;
    std::vector<RegKey> keys;
};

// A script that does not follow the form.
const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// ---- tokens ----

struct Token {
    enum Kind { END, WORD, QUOTED, OPEN, CLOSE, EQUALS } kind = END;
    std::wstring text; // QUOTED: as written, quotes still doubled
};

// The byte order mark counts as space, so a script that begins with one still starts at its first
// word.
bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xFEFF; }

// Cuts the text into tokens in place: the text must outlive the lexer, and reading is bounded by
// the length, so no terminating null is needed.
class Lexer {
public:
    Lexer(const wchar_t *s, size_t n) : m_s(s), m_n(n) {}

    // Returns false only for quoted text with no closing quote. At the end of the text it keeps
    // giving END, which is how the parser notices a missing brace.
    bool Next(Token *t)
    {
        while (m_i < m_n && IsSpace(m_s[m_i]))
            m_i++;
        t->text.clear();
        if (m_i >= m_n) {
            t->kind = Token::END;
            return true;
        }
        if (m_s[m_i] == L'\'') {
            m_i++;
            for (;;) {
                if (m_i >= m_n)
                    return false; // unterminated
                if (m_s[m_i] == L'\'') {
                    if (m_i + 1 < m_n && m_s[m_i + 1] == L'\'') {
                        // Kept doubled so that Expand can join it with variable text in the same
                        // quoting and undo both in one pass.
                        t->text += L"''";
                        m_i += 2;
                        continue;
                    }
                    m_i++;
                    break;
                }
                t->text += m_s[m_i++];
            }
            t->kind = Token::QUOTED;
            return true;
        }
        size_t start = m_i;
        // Only space or a quote ends a word, so braces and the equals sign are tokens of their own
        // only when they stand alone: {guid} is one WORD, and so is a=s.
        while (m_i < m_n && !IsSpace(m_s[m_i]) && m_s[m_i] != L'\'')
            m_i++;
        t->text.assign(m_s + start, m_i - start);
        if (t->text == L"{")
            t->kind = Token::OPEN;
        else if (t->text == L"}")
            t->kind = Token::CLOSE;
        else if (t->text == L"=")
            t->kind = Token::EQUALS;
        else
            t->kind = Token::WORD;
        return true;
    }

private:
    const wchar_t *m_s;
    size_t m_n;
    size_t m_i = 0;
};

bool SameWord(const std::wstring &a, const wchar_t *b) { return _wcsicmp(a.c_str(), b) == 0; }

// ---- parsing ----

class Parser {
public:
    // Keeps the variable table by pointer, so the table and its strings must stay valid until
    // Parse returns.
    Parser(const wchar_t *s, size_t n, const KamRegVariable *vars, size_t varCount)
        : m_lex(s, n),
          m_vars(vars),
          m_varCount(varCount)
    {
    }

    // The keys of the root (the script's HKCR blocks).
    bool Parse(std::vector<RegKey> *keys)
    {
        // Loads the first token. From here on each parsing method finds its first token already in
        // m_tok and leaves there the one that follows its last.
        if (!Advance())
            return false;
        while (m_tok.kind != Token::END) {
            if (m_tok.kind != Token::WORD ||
                !(SameWord(m_tok.text, L"HKCR") || SameWord(m_tok.text, L"HKEY_CLASSES_ROOT")))
                return false;
            if (!Advance() || m_tok.kind != Token::OPEN || !Advance())
                return false;
            if (!ParseKeys(keys, false))
                return false;
        }
        return true;
    }

private:
    bool Advance() { return m_lex.Next(&m_tok); }

    // Up to and including the closing brace.
    bool ParseKeys(std::vector<RegKey> *keys, bool valuesAllowed)
    {
        for (;;) {
            if (m_tok.kind == Token::CLOSE)
                return Advance();
            if (m_tok.kind == Token::END)
                return false;
            // Only an unquoted val inside a key's body begins a value. At the root valuesAllowed
            // is false, so m_key, still null there, is not dereferenced and the word is read as a
            // key name.
            if (valuesAllowed && m_tok.kind == Token::WORD && SameWord(m_tok.text, L"val")) {
                if (!Advance())
                    return false;
                RegValue v;
                if (!ParseName(&v.name) || v.name.empty() || m_tok.kind != Token::EQUALS || !Advance() ||
                    !ParseValue(&v))
                    return false;
                m_key->values.push_back(std::move(v));
                continue;
            }
            RegKey k;
            // Rule words count only when unquoted, so a key that is really called Delete can be
            // written in quotes.
            if (m_tok.kind == Token::WORD) {
                if (SameWord(m_tok.text, L"ForceRemove"))
                    k.rule = REMOVE_FORCE;
                else if (SameWord(m_tok.text, L"NoRemove"))
                    k.rule = REMOVE_NEVER;
                else if (SameWord(m_tok.text, L"Delete"))
                    k.rule = REMOVE_DELETE;
                if (k.rule != REMOVE_PLAIN && !Advance())
                    return false;
            }
            // An empty name is refused because it would address the parent key itself instead of a
            // child.
            if (!ParseName(&k.name) || k.name.empty())
                return false;
            // This is the key's default value: v.name stays empty, and SetValue passes that on as
            // a null name.
            if (m_tok.kind == Token::EQUALS) {
                RegValue v;
                if (!Advance() || !ParseValue(&v))
                    return false;
                k.values.push_back(std::move(v));
            }
            if (m_tok.kind == Token::OPEN) {
                if (!Advance())
                    return false;
                // m_key points at the local k while its body is read. It goes back to the
                // enclosing key even on failure, because k does not outlive this pass of the loop.
                RegKey *outer = m_key;
                m_key = &k;
                bool ok = ParseKeys(&k.keys, true);
                m_key = outer;
                if (!ok)
                    return false;
            }
            keys->push_back(std::move(k));
        }
    }

    // A key or value name: a word or quoted text, never a variable and never a path.
    bool ParseName(std::wstring *name)
    {
        if (m_tok.kind != Token::WORD && m_tok.kind != Token::QUOTED)
            return false;
        std::wstring text = m_tok.kind == Token::QUOTED ? Unquote(m_tok.text) : m_tok.text;
        // A backslash would let one name reach several levels down, past the rules of the keys
        // between.
        if (text.find_first_of(L"%\\") != std::wstring::npos)
            return false;
        *name = std::move(text);
        return Advance();
    }

    bool ParseValue(RegValue *v)
    {
        if (m_tok.kind != Token::WORD)
            return false;
        bool number;
        if (SameWord(m_tok.text, L"s"))
            number = false;
        else if (SameWord(m_tok.text, L"d"))
            number = true;
        else
            return false;
        // A string has to be quoted; a number may be a bare word or quoted, and the quoted form
        // lets a variable supply it.
        if (!Advance() || (m_tok.kind != Token::QUOTED && !(number && m_tok.kind == Token::WORD)))
            return false;
        std::wstring text;
        if (m_tok.kind == Token::QUOTED) {
            if (!Expand(m_tok.text, &text))
                return false;
        } else {
            text = m_tok.text;
        }
        if (number) {
            wchar_t *end = nullptr;
            // Base 0 goes by the prefix: 16 and 0x10 both give 16, while 010 gives 8. Text left
            // unread at end, as in 12x, is refused.
            unsigned long n = wcstoul(text.c_str(), &end, 0);
            if (text.empty() || *end)
                return false;
            v->type = REG_DWORD;
            v->number = static_cast<DWORD>(n);
        } else {
            v->type = REG_SZ;
            v->text = std::move(text);
        }
        return Advance();
    }

    // Drops the second quote of each pair: it''s becomes it's.
    static std::wstring Unquote(const std::wstring &raw)
    {
        std::wstring out;
        for (size_t i = 0; i < raw.size(); i++) {
            out += raw[i];
            if (raw[i] == L'\'' && i + 1 < raw.size() && raw[i + 1] == L'\'')
                i++;
        }
        return out;
    }

    // Replaces the variables in a quoted value as written, then undoes the doubled quotes
    // of the whole: the variables' text arrives in the script's quoting.
    bool Expand(const std::wstring &raw, std::wstring *out)
    {
        std::wstring s;
        for (size_t i = 0; i < raw.size(); i++) {
            if (raw[i] != L'%') {
                s += raw[i];
                continue;
            }
            size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos)
                return false;
            std::wstring name = raw.substr(i + 1, end - i - 1);
            // Two percent signs in a row enclose an empty name and stand for one: 50%% gives 50%.
            if (name.empty()) {
                s += L'%';
            } else {
                const KamRegVariable *var = nullptr;
                for (size_t k = 0; k < m_varCount && !var; k++)
                    if (_wcsicmp(m_vars[k].name, name.c_str()) == 0)
                        var = &m_vars[k];
                if (!var)
                    return false;
                // The variable's text is not scanned again, so a percent sign inside it stays as
                // it is.
                s += var->value;
            }
            // Jumps to the closing percent sign, and the loop's own step moves past it: in a%X%b,
            // i goes from 1 to 3 and then to 4, the b.
            i = end;
        }
        *out = Unquote(s);
        return true;
    }

    Lexer m_lex;
    Token m_tok;
    const KamRegVariable *m_vars;
    size_t m_varCount;
    RegKey *m_key = nullptr; // the key whose body is being read
};

// ---- applying ----

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

// The key, its values and everything below it; a key that is not there is no failure.
HRESULT DeleteTree(HKEY parent, const std::wstring &name)
{
    LONG rc = RegDeleteTreeW(parent, name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(rc);
}

HRESULT SetValue(HKEY key, const RegValue &v)
{
    const wchar_t *name = v.name.empty() ? nullptr : v.name.c_str();
    if (v.type == REG_DWORD)
        return FromWin32(
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v.number), sizeof(v.number)));
    // REG_SZ data is counted in bytes with its terminating null: the text Both takes (4 + 1) * 2 =
    // 10.
    DWORD bytes = static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t));
    return FromWin32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.text.c_str()), bytes));
}

// Writes the key, then its values, then its subkeys. Once the key is open, a failure skips the
// remaining writes but still reaches RegCloseKey; what was written by then stays.
HRESULT Register(HKEY parent, const RegKey &k)
{
    HRESULT hr = S_OK;
    // ForceRemove starts from an empty key, so nothing left by an earlier registration survives.
    // Delete ends here, and a body given to it is ignored.
    if (k.rule == REMOVE_FORCE || k.rule == REMOVE_DELETE)
        hr = DeleteTree(parent, k.name);
    if (FAILED(hr) || k.rule == REMOVE_DELETE)
        return hr;
    HKEY key = nullptr;
    hr =
        FromWin32(RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
    if (FAILED(hr))
        return hr;
    for (const RegValue &v : k.values)
        if (SUCCEEDED(hr))
            hr = SetValue(key, v);
    for (const RegKey &sub : k.keys)
        if (SUCCEEDED(hr))
            hr = Register(key, sub);
    RegCloseKey(key);
    return hr;
}

// Works from the lowest keys up, since RegDeleteKeyW removes a key only when it has no subkeys. A
// key that is already gone counts as success.
HRESULT Unregister(HKEY parent, const RegKey &k)
{
    if (k.rule == REMOVE_DELETE)
        return S_OK;
    if (k.rule == REMOVE_FORCE)
        return DeleteTree(parent, k.name);
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc != ERROR_SUCCESS)
        return FromWin32(rc);
    HRESULT hr = S_OK;
    for (const RegKey &sub : k.keys)
        if (SUCCEEDED(hr))
            hr = Unregister(key, sub);
    // Counted after the children were handled, so a number above zero means that something below
    // has to stay, and this key with it. Values do not hold a key back.
    DWORD subkeys = 0;
    if (SUCCEEDED(hr))
        hr = FromWin32(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr));
    if (SUCCEEDED(hr) && k.rule == REMOVE_PLAIN && subkeys == 0) {
        // Closed before the deletion, because a deleted key lingers until its last handle is
        // closed. The null keeps the close at the end from running twice.
        RegCloseKey(key);
        key = nullptr;
        rc = RegDeleteKeyW(parent, k.name.c_str());
        hr = rc == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(rc);
    } else if (SUCCEEDED(hr)) {
        // The key stays (never removed, or keys of others below it): only what the script
        // wrote into it goes.
        for (const RegValue &v : k.values) {
            rc = RegDeleteValueW(key, v.name.empty() ? nullptr : v.name.c_str());
            // On a NoRemove key a value that cannot be deleted is passed over; on a plain key the
            // error is returned.
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && k.rule == REMOVE_PLAIN) {
                hr = FromWin32(rc);
                break;
            }
        }
    }
    if (key)
        RegCloseKey(key);
    return hr;
}

// 32- and 64-bit programs see their own copy of these keys of HKEY_CLASSES_ROOT; every other
// key there (ProgIDs, TypeLib, AppID...) is one key that both views share.
const wchar_t *const kPerViewRoots[] = {L"CLSID", L"Interface", L"DirectShow", L"Media Type", L"MediaFoundation"};

bool PerView(const RegKey &k)
{
    for (const wchar_t *name : kPerViewRoots)
        if (_wcsicmp(k.name.c_str(), name) == 0)
            return true;
    return false;
}

// The registry view of the other build (64-bit for a 32-bit program and the other way
// round); a system with one view ignores the flag and answers for this view.
#ifdef _WIN64
const REGSAM kOtherView = KEY_WOW64_32KEY;
#else
const REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

// Whether the other view still holds a key this script owns in a per-view root (its class
// key): the other build is registered and needs the shared keys.
bool OtherViewHolds(HKEY root, const std::vector<RegKey> &keys)
{
    for (const RegKey &k : keys) {
        if (!PerView(k))
            continue;
        for (const RegKey &sub : k.keys) {
            // A NoRemove key may be there for others, and a Delete key is one that registration
            // takes away, so neither shows that the other build is registered.
            if (sub.rule == REMOVE_NEVER || sub.rule == REMOVE_DELETE)
                continue;
            std::wstring path = k.name + L"\\" + sub.name;
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | kOtherView, &key) == ERROR_SUCCESS) {
                RegCloseKey(key);
                return true;
            }
        }
    }
    return false;
}

} // namespace

HRESULT KamRunRegistryScript(const wchar_t *script, size_t length, const KamRegVariable *vars, size_t varCount,
                             bool bRegister, HKEY root)
{
    if (!script || !root || (varCount && !vars))
        return E_INVALIDARG;
    // The tree, the parser's strings and the paths in OtherViewHolds can all throw std::bad_alloc;
    // callers get an HRESULT instead.
    try {
        std::vector<RegKey> keys;
        Parser parser(script, length, vars, varCount);
        if (!parser.Parse(&keys))
            return kBadScript;
        HRESULT hr = S_OK;
        if (bRegister) {
            for (const RegKey &k : keys) {
                hr = Register(root, k);
                if (FAILED(hr))
                    break;
            }
            return hr;
        }
        // This view's own keys first; the shared ones go only if the other build (the
        // other view) no longer holds the class: its ProgIDs are the same keys.
        for (const RegKey &k : keys) {
            // Has to come before OtherViewHolds: with a single view that check reads this same
            // view and would find this build's own class key if it were still there.
            if (PerView(k) && FAILED(hr = Unregister(root, k)))
                return hr;
        }
        // With both builds registered, the first to unregister stops here and leaves the ProgIDs;
        // the second finds the other view empty and removes them.
        if (OtherViewHolds(root, keys))
            return S_OK;
        for (const RegKey &k : keys) {
            if (!PerView(k) && FAILED(hr = Unregister(root, k)))
                return hr;
        }
        return hr;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

namespace {

// Runs a script against HKEY_CLASSES_ROOT with the module's variables: Module and
// Module_Raw (the module's path, quotes doubled), APPID (empty).
HRESULT RunWithModuleVariables(const wchar_t *script, size_t length, bool bRegister)
{
    HINSTANCE module = KamModuleInstance();
    char pathA[MAX_PATH];
    // Cleared so that an old error code is not reported as this call's; a failure that sets none
    // becomes E_FAIL.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetModuleFileNameA(module, pathA, MAX_PATH);
    if (n == 0) {
        DWORD err = GetLastError();
        return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
    }
    // A result equal to the buffer size means the path was cut short, and a shortened path must
    // not be registered.
    if (n >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    try {
        // The path, converted, with each quote doubled: the script's own quoting.
        int wide = MultiByteToWideChar(CP_ACP, 0, pathA, static_cast<int>(n), nullptr, 0);
        if (wide <= 0)
            return E_OUTOFMEMORY;
        std::wstring path(static_cast<size_t>(wide), L'\0');
        MultiByteToWideChar(CP_ACP, 0, pathA, static_cast<int>(n), &path[0], wide);
        std::wstring quoted;
        for (wchar_t c : path) {
            // Unquote halves each pair again when the value is expanded. Without the doubling, a
            // path with two quotes in a row would lose one.
            quoted += c;
            if (c == L'\'')
                quoted += c;
        }
        // The entries point into quoted, which must stay unchanged until the run returns. Lookup
        // ignores case, so %MODULE% finds Module.
        const KamRegVariable vars[] = {
            {L"Module", quoted.c_str()},
            {L"Module_Raw", quoted.c_str()},
            {L"APPID", L""},
        };
        return KamRunRegistryScript(script, length, vars, sizeof(vars) / sizeof(vars[0]), bRegister, HKEY_CLASSES_ROOT);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

} // namespace

// The length must leave out the terminating null, as KamProxyUpdateRegistry does: a counted null
// would be read as a word after the last brace and the script refused.
HRESULT KamUpdateRegistryFromScript(const wchar_t *script, size_t length, bool bRegister)
{
    return RunWithModuleVariables(script, length, bRegister);
}

HRESULT KamUpdateRegistryFromResource(UINT id, bool bRegister)
{
    HINSTANCE module = KamModuleInstance();
    // The module's path first: a path too long stops registration before anything else.
    char pathA[MAX_PATH];
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetModuleFileNameA(module, pathA, MAX_PATH);
    if (n == 0) {
        DWORD err = GetLastError();
        return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
    }
    if (n >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    HGLOBAL data = res ? LoadResource(module, res) : nullptr;
    // The bytes belong to the loaded module, so nothing here frees them. They need not end in a
    // null, hence the explicit size below.
    const char *bytes = data ? static_cast<const char *>(LockResource(data)) : nullptr;
    DWORD size = res ? SizeofResource(module, res) : 0;
    // 0x7FFFFFFF is the largest int, the type in which MultiByteToWideChar takes the length; a
    // larger size would turn negative in the cast.
    if (!bytes || size == 0 || size > 0x7FFFFFFF)
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);

    try {
        // This call only measures. The text is read in the system's ANSI code page, so characters
        // outside ASCII depend on the machine's setting.
        int chars = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
        if (chars <= 0)
            return kBadScript;
        std::wstring script(static_cast<size_t>(chars), L'\0');
        MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), &script[0], chars);
        return RunWithModuleVariables(script.data(), script.size(), bRegister);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}
