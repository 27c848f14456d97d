#pragma once

namespace entVwr {

// What asks the user for the master password of the saved passwords.
class MasterPasswordGetter {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // The password typed, or null when the user cancelled. False: it was
    // not the right one, and the getter may ask again.
    virtual bool masterPasswordEntered(const char* password) = 0;
  };

  virtual ~MasterPasswordGetter();
  // Asks, and answers the callback later.
  virtual void getMasterPassword(Callback* callback) = 0;
};

}  // namespace entVwr
