#include "NotificationHub.h"

NotificationHub *NotificationHub::shared()
{
    // Never destroyed: observers may disconnect during static destruction.
    static NotificationHub *hub = new NotificationHub;
    return hub;
}
