#include "portal/footage.hpp"

namespace portal {

void Footage::SetDetails(const portal::Details& details) {
  portal::Details d = details.Normalized();
  CategoryID = d.CategoryID;
  BatchName = d.BatchName;
  Editorial = d.Editorial;
  EditorialText = d.EditorialText;
  EditorialCity = d.EditorialCity;
  EditorialState = d.EditorialState;
  EditorialCountry = d.EditorialCountry;
  EditorialDate = d.EditorialDate;
  Location = d.ShootingCountry;
  ShotAt = d.ShootingDate;
}

portal::Details Footage::Details() const {
  portal::Details d;
  d.CategoryID = CategoryID;
  d.BatchName = BatchName;
  d.Editorial = Editorial;
  d.EditorialText = EditorialText;
  d.EditorialCity = EditorialCity;
  d.EditorialState = EditorialState;
  d.EditorialCountry = EditorialCountry;
  d.EditorialDate = EditorialDate;
  d.ShootingCountry = Location;
  d.ShootingDate = ShotAt;
  return d;
}

MetadataEdit Footage::Edit() const {
  MetadataEdit e;
  static_cast<portal::Details&>(e) = Details();
  e.Title = Title;
  e.Description = Description;
  e.Keywords = Keywords;
  return e;
}

}  // namespace portal
