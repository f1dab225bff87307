/*
 * Runs the list verbs against a list view owned by another process. LVM_SETITEMSTATE and
 * LVM_GETITEMTEXTW carry a pointer that the list reads in its own process, so each verb builds an
 * LVITEMW locally, copies it into a RemoteBlock allocated in the owner's address space, and passes
 * that remote address as lParam. The block is freed, and the process handle closed, when it leaves
 * scope at the end of the call.
 */
#include "vxui_list.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "base/text.h"

namespace {

// A block of the list owner's memory, freed when it goes.
class RemoteBlock {
 public:
  // ok() is false when either OpenProcess or VirtualAllocEx fails, and callers check it before any
  // Write or Read.
  RemoteBlock(HWND owner, size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(owner, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_)
      address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBlock() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;
  bool ok() const { return address_ != nullptr; }
  void* address() const { return address_; }
  // Refuses any range that runs past the block, and succeeds only when the whole count was
  // transferred.
  bool Write(const void* data, size_t n, size_t offset = 0) {
    SIZE_T done = 0;
    return offset + n <= size_ &&
           WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, n, &done) &&
           done == n;
  }
  bool Read(void* data, size_t n, size_t offset = 0) {
    SIZE_T done = 0;
    return offset + n <= size_ &&
           ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, n, &done) &&
           done == n;
  }

 private:
  size_t size_;
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

// A row of -1 applies the state to every item, which the select verb uses to clear all selections.
bool SetState(HWND list, int row, UINT mask, UINT state) {
  RemoteBlock block(list, sizeof(LVITEMW));
  if (!block.ok()) return false;
  LVITEMW item{};
  item.stateMask = mask;
  item.state = state;
  if (!block.Write(&item, sizeof item)) return false;
  return SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(block.address())) != 0;
}

}  // namespace

int ListCommand(HWND list, const std::string& verb, int row, int column) {
  if (!list) {
    std::fprintf(stderr, "vxui: no such list\n");
    return 1;
  }
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  if (verb == "rows") {
    std::printf("%d\n", count);
    return 0;
  }
  // Row is -1 when the command gave no ROW, so every verb except rows stops here; on an empty list
  // the message reads "outside 0..-1".
  if (row < 0 || row >= count) {
    std::fprintf(stderr, "vxui: row %d outside 0..%d\n", row, count - 1);
    return 1;
  }
  // In a check-box list view, state image 2 is the ticked box and 1 the empty one.
  if (verb == "check" || verb == "uncheck")
    return SetState(list, row, LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(verb == "check" ? 2 : 1))
               ? 0
               : 1;
  if (verb == "select") {
    // Clearing every row first leaves only ROW selected in a list that allows several.
    SetState(list, -1, LVIS_SELECTED, 0);
    return SetState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED) ? 0 : 1;
  }
  if (verb == "text") {
    constexpr int kChars = 512;
    // The text buffer sits right after the item record in the same block, which is why pszText
    // points at offset sizeof(LVITEMW).
    RemoteBlock block(list, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!block.ok()) return 1;
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kChars;
    item.pszText = reinterpret_cast<LPWSTR>(static_cast<char*>(block.address()) + sizeof(LVITEMW));
    if (!block.Write(&item, sizeof item)) return 1;
    const auto n = static_cast<int>(
        SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(block.address())));
    std::vector<wchar_t> text(kChars);
    if (!block.Read(text.data(), kChars * sizeof(wchar_t), sizeof(LVITEMW))) return 1;
    // A negative count becomes 0, and a count of kChars or more is cut to 511, e.g. 600 gives 511.
    const int len = n < 0 ? 0 : (n < kChars ? n : kChars - 1);
    std::printf("%s\n",
                vx::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text.data()),
                                               static_cast<size_t>(len)))
                    .c_str());
    return 0;
  }
  // Exit 2 keeps an unknown verb apart from a failed one.
  std::fprintf(stderr, "vxui: unknown list verb %s\n", verb.c_str());
  return 2;
}
