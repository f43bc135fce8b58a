/*
 * Moves parameter values between the link and g_parameterImage, one catalogue field at a time. The
 * set transfers walk a span from the catalogue and hand each field to ReadParameterField or
 * WriteParameterField, which pick the register or coil call by the field's width. Values pass
 * through Get and Set, which defer to the accessors of the field's catalogue row. The image is one
 * shared global, so a read overwrites what it held for those fields.
 */
#include "params/parameterimage.h"

#include "link/access.h"
#include "link/cleanread.h"
#include "params/catalogue.h"

ParameterImage g_parameterImage{};

int32_t ParameterField::Get() const
{
    return row->get(g_parameterImage, index);
}
int32_t ParameterField::Get(const ParameterImage& image) const
{
    return row->get(image, index);
}
void ParameterField::Set(int32_t v) const
{
    row->set(g_parameterImage, index, v);
}
void ParameterField::Set(ParameterImage& image, int32_t v) const
{
    row->set(image, index, v);
}

namespace {

void ReadFields(std::span<const ParameterField> fields)
{
    for (const ParameterField& f : fields)
        ReadParameterField(f);
}

void WriteFields(std::span<const ParameterField> fields)
{
    for (const ParameterField& f : fields)
        WriteParameterField(f);
}

}  // namespace

bool ReadParameterField(const ParameterField& f)
{
    switch (f.width) {
    case FieldWidth::Int32:
        f.Set(ReadRegister32(f.address));
        break;
    case FieldWidth::Uint16:
    case FieldWidth::Uint8:
        // Both widths fetch a whole register and leave the narrowing to Set: 0x1234 ends up as
        // 0x34 in a Uint8 field.
        f.Set(ReadRegister(f.address));
        break;
    case FieldWidth::Flag:
        f.Set(ReadCoil(f.address) & 1);
        break;
    }
    // Judged after the store, so a failed read has already replaced the image's value when false
    // is returned.
    return g_connected != 0;
}

int WriteParameterField(const ParameterField& f)
{
    switch (f.width) {
    case FieldWidth::Int32:
        return WriteRegister32(f.address, f.Get());
    case FieldWidth::Uint16:
    case FieldWidth::Uint8:
        return WriteRegister(f.address, static_cast<uint32_t>(f.Get()));
    case FieldWidth::Flag:
        return WriteCoil(f.address, static_cast<uint8_t>(f.Get()));
    }
    // Reached only when width holds none of the enumerators; nothing has been sent then.
    return ACCESS_BAD_VALUE;
}

std::span<const ParameterField> UserParameterFields()
{
    return catalogue::kUserFields;
}
std::span<const ParameterField> VelocityParameterFields()
{
    return catalogue::kVelocityFields;
}
std::span<const ParameterField> FactoryParameterFields()
{
    return catalogue::kFactoryFields;
}

void ReadUserParameters()
{
    ReadFields(UserParameterFields());
}
void WriteUserParameters()
{
    WriteFields(UserParameterFields());
}
void ReadVelocityParameters()
{
    ReadFields(VelocityParameterFields());
}
void ReadFactoryParameters()
{
    ReadFields(FactoryParameterFields());
}
void WriteFactoryParameters()
{
    WriteFields(FactoryParameterFields());
}

bool ReadParametersClean(void (*read)())
{
    // The link's state after the last field stands for the whole run. Only ACCESS_NOISY gives
    // false, so true does not by itself prove that the link still stands.
    return ReadClean([read] {
               read();
               return g_connected ? static_cast<int>(ACCESS_OK)
                                  : static_cast<int>(ACCESS_NOT_CONNECTED);
           }) != ACCESS_NOISY;
}
