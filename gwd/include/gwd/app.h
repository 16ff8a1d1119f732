// The application base of both user-mode programs built on the widget library.
#pragma once

#include <uia/application.h>

namespace HV::GWD {

class App : public UIA::Application {};

}  // namespace HV::GWD
