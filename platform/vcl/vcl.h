// Everything of the control layer in one include.
#pragma once
#include "platform/vcl/application.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/core.h"
#include "platform/vcl/inifile.h"
#include "platform/vcl/loop.h"
#include "platform/vcl/strings.h"
#include "platform/vcl/thread.h"
