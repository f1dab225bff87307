// WMI over COM: a locator, a connection to the namespace, a WQL query and
// its instances turned into rows of text.
#include <windows.h>
// After windows.h: it relies on its declarations.
#include <wbemcli.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/win_com.h"
#include "platform/win32/win_handles.h"
#include "platform/wmi.h"

namespace vx::platform {

namespace {

using win32::Bstr;
using win32::ComRef;
using win32::ComScope;
using win32::Narrow;
using win32::Variant;
using win32::Wide;

// A query that stops answering ends after this long per instance rather
// than holding the install thread forever.
constexpr long kNextTimeoutMs = 60000;

WmiTable Failure(const char* step, HRESULT hr) {
  char text[64];
  std::snprintf(text, sizeof text, "%s fail 0x%08lX", step, static_cast<unsigned long>(hr));
  WmiTable t;
  t.error = text;
  return t;
}

std::string VariantText(VARIANT& v);

// Array values are joined with "|".
std::string ArrayText(VARIANT& v) {
  SAFEARRAY* array = (v.vt & VT_BYREF) ? *v.pparray : v.parray;
  if (!array || SafeArrayGetDim(array) != 1) return {};
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  std::string text;
  for (LONG i = low; i <= high; ++i) {
    Variant item;
    item.get().vt = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
    // Every member of the VARIANT's value union starts at the same address.
    if (item.get().vt == VT_VARIANT) {
      if (FAILED(SafeArrayGetElement(array, &i, item.out()))) continue;
    } else if (FAILED(SafeArrayGetElement(array, &i, &item.get().llVal))) {
      item.get().vt = VT_EMPTY;
    }
    if (i > low) text += '|';
    text += VariantText(item.get());
  }
  return text;
}

std::string VariantText(VARIANT& v) {
  if (v.vt & VT_ARRAY) return ArrayText(v);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_BSTR:
      return v.bstrVal ? Narrow(std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal))) : "";
    case VT_BOOL:
      return v.boolVal ? "True" : "False";
    case VT_I1:
      return std::to_string(v.cVal);
    case VT_UI1:
      return std::to_string(v.bVal);
    case VT_I2:
      return std::to_string(v.iVal);
    case VT_UI2:
      return std::to_string(v.uiVal);
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_UI4:
      return std::to_string(v.ulVal);
    case VT_INT:
      return std::to_string(v.intVal);
    case VT_UINT:
      return std::to_string(v.uintVal);
    case VT_I8:
      return std::to_string(v.llVal);
    case VT_UI8:
      return std::to_string(v.ullVal);
    default:
      break;
  }
  Variant text;
  if (FAILED(VariantChangeTypeEx(text.out(), &v, LOCALE_INVARIANT, 0, VT_BSTR))) return {};
  return VariantText(text.get());
}

std::vector<std::string> PropertyNames(IWbemClassObject* object) {
  std::vector<std::string> names;
  SAFEARRAY* array = nullptr;
  if (FAILED(object->GetNames(nullptr, WBEM_FLAG_ALWAYS | WBEM_FLAG_NONSYSTEM_ONLY, nullptr,
                              &array)) ||
      !array)
    return names;
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  for (LONG i = low; i <= high; ++i) {
    BSTR name = nullptr;
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &name)) && name) {
      names.push_back(Narrow(std::wstring_view(name, SysStringLen(name))));
      SysFreeString(name);
    }
  }
  SafeArrayDestroy(array);
  return names;
}

// WMI checks the caller's identity on every call through these proxies.
void AllowImpersonation(IUnknown* proxy) {
  CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

WmiTable RunQuery(std::string_view computer, std::string_view wmi_namespace,
                  std::string_view query) {
  ComScope com;
  if (!com.ok()) return Failure("CoInitializeEx", com.hr());
  ComRef<IWbemLocator> locator;
  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.out()));
  if (FAILED(hr)) return Failure("CoCreateInstance", hr);
  std::wstring path = Wide(wmi_namespace);
  if (!computer.empty() && computer != ".") path = L"\\\\" + Wide(computer) + L"\\" + path;
  Bstr resource(path.c_str());
  ComRef<IWbemServices> services;
  hr = locator->ConnectServer(resource.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              services.out());
  if (FAILED(hr)) return Failure("ConnectServer", hr);
  AllowImpersonation(services.get());
  Bstr language(L"WQL");
  Bstr text(Wide(query).c_str());
  ComRef<IEnumWbemClassObject> instances;
  hr = services->ExecQuery(language.get(), text.get(),
                           WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                           instances.out());
  if (FAILED(hr)) return Failure("ExecQuery", hr);
  AllowImpersonation(instances.get());

  WmiTable table;
  for (;;) {
    ComRef<IWbemClassObject> object;
    ULONG returned = 0;
    hr = instances->Next(kNextTimeoutMs, 1, object.out(), &returned);
    if (hr == WBEM_S_TIMEDOUT) return Failure("Next", hr);
    if (FAILED(hr)) return Failure("Next", hr);
    if (returned == 0 || !object) break;
    if (table.rows.empty()) table.rows.push_back(PropertyNames(object.get()));
    std::vector<std::string> row;
    for (const std::string& name : table.rows.front()) {
      Variant value;
      const std::wstring wide_name = Wide(name);
      if (FAILED(object->Get(wide_name.c_str(), 0, value.out(), nullptr, nullptr))) {
        row.emplace_back();
        continue;
      }
      row.push_back(VariantText(value.get()));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace

WmiTable WmiQuery(std::string_view computer, std::string_view wmi_namespace,
                  std::string_view query) {
  try {
    return RunQuery(computer, wmi_namespace, query);
  } catch (const std::exception& e) {
    WmiTable t;
    t.error = std::string("WMI query fail: ") + e.what();
    return t;
  }
}

}  // namespace vx::platform
